define(["jquery", "app/units", "require", "exports"], function ($, units, require, exports) {
  exports.render = function ($target, stations) {
    var $table = $("<table class='grid'>").append("<tr><th>Station</th><th>°C</th><th>°F</th><th>Wind (m/s)</th><th>Beaufort</th></tr>");
    stations.slice().sort(function (a, b) { return a.tempC - b.tempC; }).forEach(function (s) {
      $table.append($("<tr>").append(
        $("<td>").text(s.name + " (" + s.id + ")"), $("<td class='num'>").text(s.tempC.toFixed(1)),
        $("<td class='num'>").text(units.fahrenheit(s.tempC)), $("<td class='num'>").text(s.windMs),
        $("<td class='num'>").text(units.beaufort(s.windMs))));
    });
    $target.append($table);
    $target.append($("<p>").text("View module url: " + require.toUrl("./view.js")));
  };
});
