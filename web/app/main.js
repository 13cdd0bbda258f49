// The browser front end's entry. The screens come with the front-end work;
// until then the page only shows that the server answers.
(function () {
  const app = document.getElementById("app");
  const call = window.ostrelCommand;
  if (!app || !call) return;
  call("status").then(
    (status) => { app.textContent = "Veskor " + status.version; },
    (err) => { app.textContent = String(err.message || err); },
  );
})();
