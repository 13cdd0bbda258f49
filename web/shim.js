// The small transport the front end talks to the server through: one
// command call over POST /api/cmd/{name}. Replaced by the front-end work.
(function () {
  window.ostrelCommand = async function (name, args) {
    const init = { method: "POST", credentials: "same-origin" };
    if (args !== undefined) {
      init.headers = { "Content-Type": "application/json" };
      init.body = JSON.stringify(args);
    }
    const reply = await fetch("/api/cmd/" + encodeURIComponent(name), init);
    const body = await reply.json();
    if (!reply.ok) throw new Error(body && body.error ? body.error : String(reply.status));
    return body;
  };
})();
