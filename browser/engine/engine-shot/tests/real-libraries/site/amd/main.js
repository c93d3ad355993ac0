// The entry module of requirejs-app.html: configures the paths, then loads the
// application modules (and jQuery as a named AMD module) and renders.
require.config({
  baseUrl: "amd",
  paths: { jquery: "/javascript/jquery/jquery" }
});
require(["jquery", "app/stations", "app/units", "app/view"], function ($, stations, units, view) {
  $("#loading").text("Loaded " + require.s.contexts._.config.baseUrl + " modules: stations, units, view.");
  view.render($("#app"), stations, units);
  require(["app/late"], function (late) {
    $("#app").append($("<p>").text(late.message));
  });
  require(["app/missing"], function () {}, function (err) {
    $("#app").append($("<p class='note'>").text("Missing module: " + err.requireModules.join(", ") + " (" + err.requireType + ")"));
  });
});
