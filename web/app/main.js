// The page's entry: a classic script (the server puts its transport before
// it) that loads the screens as modules.
(function () {
  "use strict";
  import("./js/app.js").then(
    function (app) { app.start(); },
    function (err) {
      const alert = document.getElementById("alert");
      if (alert) alert.textContent = "界面没有加载成功，请刷新页面：" + (err && err.message ? err.message : err);
    }
  );
})();
