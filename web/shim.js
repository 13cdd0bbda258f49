// The page's transport to the server: commands, uploads with progress, the
// session's event stream and saving a download reply as a file. Exposed as
// window.ostrel; the page's modules use nothing else to reach the server.
(function () {
  "use strict";

  function toLogin() {
    window.location.assign("/login");
  }

  function failure(status, body) {
    if (body && typeof body.error === "string") return new Error(body.error);
    return new Error("服务器没有正常回应（" + status + "），请稍后再试");
  }

  // The session the page works in: the stamp of the server's Session and
  // its mapping table's size, from the headers of every reply. The page
  // names its stamp in every request; the server refuses (409) a request
  // that names a session it no longer has (restarted, or expired), and the
  // page learns the new stamp from that refusal. Kept per tab across
  // reloads, so a reload after a restart is noticed too.
  const STAMP_KEY = "ostrel.session";
  let held = null; // {stamp, count}
  try {
    held = JSON.parse(window.sessionStorage.getItem(STAMP_KEY) || "null");
  } catch (e) {
    held = null;
  }
  function keep(next) {
    held = next;
    try {
      window.sessionStorage.setItem(STAMP_KEY, JSON.stringify(held));
    } catch (e) {
      // storage refused: the stamp lives as long as the page
    }
  }
  // Reads the session headers of a reply; a lost session is announced and
  // the failed request rejects with the server's sentence.
  function noteSession(status, header, body) {
    const stamp = header("X-Ostrel-Session");
    const count = Number(header("X-Ostrel-Mapping"));
    if (!stamp) return null;
    const before = held;
    keep({ stamp: stamp, count: Number.isFinite(count) ? count : 0 });
    if (status === 409 && before && before.stamp !== stamp) {
      const err = failure(status, body);
      err.sessionLost = true;
      emit("session-lost", { message: err.message, count: before.count });
      emit("mapping-count", held.count);
      return err;
    }
    emit("mapping-count", held.count);
    return null;
  }
  function stampHeader() {
    return held && held.stamp ? held.stamp : "";
  }

  // POST /api/cmd/{name}; resolves to the JSON result, rejects with the
  // server's own error text. 401 means the login has lapsed.
  async function cmd(name, args) {
    const init = { method: "POST", credentials: "same-origin", headers: {} };
    if (stampHeader()) init.headers["X-Ostrel-Session"] = stampHeader();
    if (args !== undefined) {
      init.headers["Content-Type"] = "application/json";
      init.body = JSON.stringify(args);
    }
    let reply;
    try {
      reply = await fetch("/api/cmd/" + encodeURIComponent(name), init);
    } catch (e) {
      throw new Error("连不上服务器，请检查网络后重试");
    }
    if (reply.status === 401) {
      toLogin();
      throw new Error("请先登录");
    }
    let body = null;
    try {
      body = await reply.json();
    } catch (e) {
      body = null;
    }
    const lost = noteSession(reply.status, function (n) { return reply.headers.get(n); }, body);
    if (lost) throw lost;
    if (!reply.ok) throw failure(reply.status, body);
    return body;
  }

  function aborted() {
    const err = new Error("已取消");
    err.cancelled = true;
    return err;
  }

  // POST /api/upload/{name} as multipart: one "file" part per file and one
  // "rel" part per file beside it. onProgress(sentBytes, totalBytes); an
  // AbortSignal stops waiting for the reply.
  function upload(name, files, onProgress, signal) {
    return new Promise(function (resolve, reject) {
      const form = new FormData();
      for (const item of files) {
        const file = item.file || item;
        form.append("file", file, file.name);
        form.append("rel", item.rel || "");
      }
      const xhr = new XMLHttpRequest();
      xhr.open("POST", "/api/upload/" + encodeURIComponent(name));
      xhr.withCredentials = true;
      if (stampHeader()) xhr.setRequestHeader("X-Ostrel-Session", stampHeader());
      if (signal) {
        if (signal.aborted) {
          reject(aborted());
          return;
        }
        signal.addEventListener("abort", function () { xhr.abort(); });
      }
      xhr.onabort = function () {
        reject(aborted());
      };
      xhr.responseType = "text";
      if (onProgress) {
        xhr.upload.onprogress = function (e) {
          if (e.lengthComputable) onProgress(e.loaded, e.total);
        };
      }
      xhr.onerror = function () {
        reject(new Error("上传没有完成，请检查网络后重试"));
      };
      xhr.onload = function () {
        if (xhr.status === 401) {
          toLogin();
          reject(new Error("请先登录"));
          return;
        }
        let body = null;
        try {
          body = JSON.parse(xhr.responseText);
        } catch (e) {
          body = null;
        }
        const lost = noteSession(xhr.status, function (n) { return xhr.getResponseHeader(n); }, body);
        if (lost) {
          reject(lost);
          return;
        }
        if (xhr.status >= 200 && xhr.status < 300) resolve(body);
        else reject(failure(xhr.status, body));
      };
      xhr.send(form);
    });
  }

  // One event stream per page, opened at start. "model-status" is handed
  // on as "status" (the page then asks the server for the new state).
  const listeners = new Map();
  function on(name, fn) {
    if (!listeners.has(name)) listeners.set(name, []);
    listeners.get(name).push(fn);
  }
  function emit(name, value) {
    for (const fn of listeners.get(name) || []) {
      try {
        fn(value);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    }
  }
  const EVENTS = ["batch-item", "batch-done", "ocr-progress", "export-progress", "update-progress"];
  let source = null;
  function openEvents() {
    if (typeof EventSource === "undefined") return;
    source = new EventSource("/api/events");
    function parse(e) {
      try {
        return JSON.parse(e.data);
      } catch (err) {
        return null;
      }
    }
    for (const name of EVENTS) {
      source.addEventListener(name, function (e) { emit(name, parse(e)); });
    }
    source.addEventListener("model-status", function () { emit("status", null); });
    // The stream broke (the server stopped, or the network): work that
    // waits for events asks the server at once whether its session lives.
    source.addEventListener("error", function () { emit("events-lost", null); });
  }

  // Resolves once the event stream is connected, so that the events of work
  // started next reach the page. After a server restart the browser waits
  // seconds before it reconnects by itself, and what the server sends
  // meanwhile is lost: a stream not open is opened again at once. Gives up
  // waiting after `ms` (the work then runs as before).
  function eventsReady(ms) {
    if (!source || source.readyState === 1) return Promise.resolve();
    source.close();
    openEvents();
    const current = source;
    return new Promise(function (resolve) {
      const timer = setTimeout(resolve, ms || 5000);
      current.addEventListener("open", function () {
        clearTimeout(timer);
        resolve();
      }, { once: true });
    });
  }

  // Base64 to bytes in slices, so a large file never becomes one huge
  // intermediate string of char codes.
  function decodeBase64(data) {
    const chunk = 1 << 16; // a multiple of 4
    const parts = [];
    for (let i = 0; i < data.length; i += chunk) {
      const bin = atob(data.slice(i, i + chunk));
      const bytes = new Uint8Array(bin.length);
      for (let j = 0; j < bin.length; j++) bytes[j] = bin.charCodeAt(j);
      parts.push(bytes);
    }
    return new Blob(parts);
  }

  // Saves the `download` of a reply under its own name (its Base64 `data`,
  // or a `blob` the page made).
  function save(download) {
    const blob = download.blob || decodeBase64(download.data);
    const url = URL.createObjectURL(blob);
    const a = document.createElement("a");
    a.href = url;
    a.download = download.name;
    a.rel = "noopener";
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(function () { URL.revokeObjectURL(url); }, 60000);
    return blob;
  }

  window.ostrel = {
    cmd: cmd,
    upload: upload,
    on: on,
    eventsReady: eventsReady,
    save: save,
    decodeBase64: decodeBase64,
    session: function () { return held; },
  };
  window.ostrelCommand = cmd;
  openEvents();
})();
