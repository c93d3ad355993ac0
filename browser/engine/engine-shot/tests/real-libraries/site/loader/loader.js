// An old-style loader: each library is written in as a parser-blocking script
// after the loader, in order, with a marker paragraph after each; the config
// it reads comes from the loader's own script element.
(function () {
  var me = document.currentScript || document.getElementsByTagName("script")[document.getElementsByTagName("script").length - 1];
  var wanted = (me.getAttribute("data-load") || "").split(",");
  window.loaderLog = ["loader sees " + document.getElementsByTagName("p").length + " paragraphs"];
  var paths = { underscore: "/javascript/underscore/underscore.js", mustache: "/javascript/mustache/mustache.js", moment: "/javascript/moment/moment.js" };
  for (var i = 0; i < wanted.length; i++) {
    document.write('<script src="' + paths[wanted[i]] + '"><\/script>');
    document.write('<script>loaderLog.push("' + wanted[i] + ' ready: " + (typeof ' + (wanted[i] === "underscore" ? "_" : wanted[i] === "mustache" ? "Mustache" : "moment") + '));<\/script>');
  }
  document.write('<p class="note" id="written">written by the loader</p>');
  loaderLog.push("loader done, underscore " + typeof window._);
})();
