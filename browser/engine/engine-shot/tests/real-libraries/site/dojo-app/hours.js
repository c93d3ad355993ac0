// The timesheet entries of dojo-widgets.html, as an AMD module of the "sheet" package.
define([], function () {
  return {
    entries: [
      { day: "Monday", project: "Atlas", hours: 7.5 },
      { day: "Monday", project: "Borealis", hours: 1.0 },
      { day: "Tuesday", project: "Atlas", hours: 9.0 },
      { day: "Wednesday", project: "Cygnus", hours: 6.25 },
      { day: "Thursday", project: "Borealis", hours: 8.5 },
      { day: "Friday", project: "Atlas", hours: 4.0 }
    ]
  };
});
