define([], function () {
  return [
    { id: "OSL", name: "Oslo Blindern", tempC: -3.5, windMs: 4.1 },
    { id: "BGO", name: "Bergen Florida", tempC: 4.2, windMs: 7.8 },
    { id: "TRD", name: "Trondheim Voll", tempC: -1.0, windMs: 5.5 },
    { id: "TOS", name: "Tromsø", tempC: -8.9, windMs: 11.2 }
  ];
});
