define(function () {
  return {
    fahrenheit: function (c) { return (c * 9 / 5 + 32).toFixed(1); },
    beaufort: function (ms) { return Math.round(Math.pow(ms / 0.836, 2 / 3)); }
  };
});
