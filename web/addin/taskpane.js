// The Word task pane: masks or restores the selected text through the REST
// API of the server that delivered it. The mapping table lives in this pane
// only; it is saved and loaded as a .otmap file.
(function () {
  "use strict";
  let entries = {};
  const $ = (id) => document.getElementById(id);

  function say(text) {
    $("message").textContent = text || "";
  }

  function showCount() {
    $("count").textContent = "映射 " + Object.keys(entries).length + " 条";
  }

  async function post(path, body) {
    const headers = { "Content-Type": "application/json" };
    const token = $("token").value.trim();
    if (token) headers.Authorization = "Bearer " + token;
    const reply = await fetch(path, { method: "POST", headers, body: JSON.stringify(body) });
    if (reply.status === 401) {
      $("token-row").hidden = false;
      $("token").focus();
      throw new Error("需要访问令牌：请填写管理员提供的令牌后重试");
    }
    let data = null;
    try {
      data = await reply.json();
    } catch (e) {
      data = null;
    }
    if (!reply.ok) throw new Error(data && data.error ? data.error : "服务器没有正常回应（" + reply.status + "）");
    return data;
  }

  function withSelection(change) {
    return Word.run(async (context) => {
      const range = context.document.getSelection();
      range.load("text");
      await context.sync();
      if (!range.text) throw new Error("请先选中文字");
      const next = await change(range.text);
      if (next !== null) range.insertText(next, "Replace");
      await context.sync();
    });
  }

  async function mask() {
    say("");
    try {
      await withSelection(async (text) => {
        const r = await post("/api/v1/mask", { text, mapping: { entries } });
        entries = r.mapping.entries;
        showCount();
        return r.masked;
      });
    } catch (e) {
      say(e.message);
    }
  }

  async function restore() {
    say("");
    try {
      await withSelection(async (text) => {
        const r = await post("/api/v1/restore", { text, mapping: { entries } });
        return typeof r === "string" ? r : r.text;
      });
    } catch (e) {
      say(e.message);
    }
  }

  function save() {
    if (!Object.keys(entries).length) return say("映射表是空的：先脱敏一些内容再保存");
    const d = new Date(Date.now() + 8 * 3600 * 1000).toISOString().slice(0, 10).replace(/-/g, "");
    const blob = new Blob([JSON.stringify({ app: "ostrel-reredizevid", entries, version: 1 })], { type: "application/json" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "映射表-" + d + ".otmap";
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  function load() {
    const input = document.createElement("input");
    input.type = "file";
    input.accept = ".otmap,application/json";
    input.addEventListener("change", async () => {
      const file = input.files && input.files[0];
      if (!file) return;
      try {
        const data = JSON.parse(await file.text());
        const loaded = data && data.entries;
        if (!loaded || typeof loaded !== "object" || Object.values(loaded).some((v) => typeof v !== "string")) {
          throw new Error();
        }
        entries = Object.assign({}, loaded, entries);
        showCount();
        say("");
      } catch (e) {
        say("这不是Veskor保存的映射表");
      }
    });
    input.click();
  }

  function start(inWord) {
    $("outside").hidden = inWord;
    $("pane").hidden = !inWord;
    if (!inWord) return;
    $("mask").addEventListener("click", mask);
    $("restore").addEventListener("click", restore);
    $("save").addEventListener("click", save);
    $("load").addEventListener("click", load);
    showCount();
  }

  document.addEventListener("DOMContentLoaded", () => {
    if (typeof Office === "undefined" || !Office.onReady) {
      start(false);
      return;
    }
    Office.onReady((info) => start(Boolean(info && info.host === Office.HostType.Word)));
  });
})();
