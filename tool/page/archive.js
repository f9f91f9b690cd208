"use strict";
// The archive page: the files as the command listed them, embedded as JSON
// and read with JSON.parse; every text from a file goes in as text, never
// as markup. The rows come in chunks, each followed by its files'
// descriptions, compressed: those are read after the first rows are drawn,
// and a description stands as null in a row's values until then.
(function () {
  const PAGE = 50;
  const byId = (id) => document.getElementById(id);
  // Case and accents ignored: "kuche" finds "Küche". A character beyond
  // ASCII is decomposed once and kept, so that folding a description costs
  // little more than lowering its case.
  const FOLDED = new Map();
  const foldOne = (c) => {
    let folded = FOLDED.get(c);
    if (folded === undefined) FOLDED.set(c, (folded = c.normalize("NFD").replace(/\p{M}/gu, "")));
    return folded;
  };
  const fold = (text) => {
    const lower = text.toLowerCase();
    return /[^\x00-\x7f]/.test(lower) ? lower.replace(/[^\x00-\x7f]/g, foldOne) : lower;
  };
  const text = (value) => (typeof value === "string" ? value : "");
  const FOLDED_TEXTS = new Map();
  const folded = (value) => {
    let result = FOLDED_TEXTS.get(value);
    if (result === undefined) {
      result = fold(value);
      if (FOLDED_TEXTS.size < 100000) FOLDED_TEXTS.set(value, result);
    }
    return result;
  };

  let names = null;
  const files = [];
  for (const chunk of document.querySelectorAll("script.rows")) {
    const parsed = JSON.parse(chunk.textContent);
    if (names === null) names = parsed.shift();
    for (const file of parsed) files.push(file);
  }
  const rows = files.map((file, index) => {
    const v = {};
    for (const [place, value] of Object.entries(file.v || {})) v[names[place]] = value;
    file.v = v;
    const time = text(v["System.RecordedTV.RecordingTime"]);
    const row = {
      index,
      file,
      shown: file.s,
      href: file.h,
      kind: file.k,
      size: typeof file.z === "number" ? file.z : NaN,
      local: time ? time.slice(0, 16).replace("T", " ") : "",
      time: time ? Date.parse(time) : NaN,
      station: text(v["System.RecordedTV.StationName"]),
      title: text(v["System.Title"]),
      subject: text(v["System.Subject"]),
      description: text(v["System.RecordedTV.ProgramDescription"] || v["System.Comment"]),
      duration: typeof v["System.Media.Duration"] === "number" ? v["System.Media.Duration"] : NaN,
    };
    row.year = row.local.slice(0, 4);
    row.month = row.local.slice(0, 7);
    row.repeat = row.title + "\u0000" + row.subject;
    // The short texts folded now, so that no keystroke waits for them (a
    // station or a title that repeats is folded once); the description once
    // it is read.
    row.search = [folded(row.title), folded(row.subject), folded(row.station), fold(row.shown)].join("\n");
    row.deep = null;
    return row;
  });

  const DEFAULT = { q: "", station: "", year: "", kind: "", month: "", sort: "", dir: "up", fold: false };
  const state = { ...DEFAULT };
  const KEYS = Object.keys(DEFAULT);
  const SORTS = ["", ...[...document.querySelectorAll("th button")].map((b) => b.dataset.key)];

  // The view the fragment names, where it is one the page writes; any
  // other (an unknown key or sort, a station no file has) is the default.
  function readFragment() {
    const read = { ...DEFAULT };
    let known = true;
    for (const [key, value] of new URLSearchParams(location.hash.slice(1))) {
      if (!KEYS.includes(key)) known = false;
      else if (key === "fold") {
        known = known && value === "1";
        read.fold = true;
      } else read[key] = value;
    }
    const offered = (menu, value) => !value || [...byId(menu).options].some((o) => o.value === value);
    known = known && SORTS.includes(read.sort) && ["up", "down"].includes(read.dir) &&
      offered("station", read.station) && offered("year", read.year) && offered("kind", read.kind) &&
      (!read.month || rows.some((r) => r.month === read.month));
    Object.assign(state, known ? read : DEFAULT);
    if (!known) writeFragment();
  }

  function writeFragment() {
    const params = new URLSearchParams();
    for (const key of KEYS) {
      if (key === "fold") {
        if (state.fold) params.set("fold", "1");
      } else if (state[key] && !(key === "dir" && state.dir === "up")) {
        params.set(key, state[key]);
      }
    }
    const fragment = params.toString();
    history.replaceState(null, "", fragment ? "#" + fragment : location.pathname + location.search);
  }

  function fillMenu(select, values) {
    for (const value of [...new Set(values)].filter((v) => v).sort((a, b) => a.localeCompare(b))) {
      const option = document.createElement("option");
      option.value = value;
      option.textContent = value;
      select.append(option);
    }
  }
  fillMenu(byId("station"), rows.map((r) => r.station));
  fillMenu(byId("year"), rows.map((r) => r.year));
  fillMenu(byId("kind"), rows.map((r) => r.kind));

  function duration(seconds) {
    if (!Number.isFinite(seconds)) return "-";
    const s = Math.floor(seconds);
    return Math.floor(s / 3600) + ":" + String(Math.floor(s / 60) % 60).padStart(2, "0") + ":" + String(s % 60).padStart(2, "0");
  }

  // A value as the command's view of one file shows it.
  function shownValue(name, value) {
    if (Array.isArray(value)) return value.join("; ");
    if (typeof value === "boolean") return value ? "Yes" : "No";
    if (name === "System.Media.Duration") return duration(value);
    if (name.endsWith("Bitrate") && typeof value === "number") return (value / 1000).toFixed(3) + " kbit/s";
    if (name === "System.RecordedTV.RecordingTime") return String(value).slice(0, 16).replace("T", " ");
    return String(value);
  }

  function bytes(count) {
    const units = ["bytes", "kB", "MB", "GB", "TB"];
    let value = count, unit = 0;
    while (value >= 1000 && unit < units.length - 1) { value /= 1000; unit += 1; }
    return unit === 0 ? count + " bytes" : value.toFixed(1) + " " + units[unit];
  }

  function compare(a, b) {
    const key = state.sort;
    let order = 0;
    if (key === "date") order = numbers(a.time, b.time);
    else if (key === "size" || key === "duration") order = numbers(a[key], b[key]);
    else if (key) order = a[key === "path" ? "shown" : key].localeCompare(b[key === "path" ? "shown" : key], undefined, { sensitivity: "base" });
    if (state.dir === "down") order = -order;
    return order || a.index - b.index;
  }
  // What has no value comes last, whichever the direction.
  function numbers(x, y) {
    const xn = Number.isNaN(x), yn = Number.isNaN(y);
    if (xn || yn) return xn === yn ? 0 : (xn ? 1 : -1) * (state.dir === "down" ? -1 : 1);
    return x - y;
  }

  let shown = [];
  let drawn = 0;
  let last = { words: [], found: null };  // the last search and the rows it found
  let searching = false;  // a search ran before every description was read

  function apply() {
    const words = fold(state.q).split(/\s+/).filter((w) => w);
    let unread = false;
    const searched = (r) => {
      if (r.deep === null) unread = true;
      return words.every((w) => r.search.includes(w) || (r.deep !== null && r.deep.includes(w)));
    };
    // A query that only adds to the last one searches the rows that one
    // found, where it searched every description.
    const narrows = last.found !== null && last.words.length > 0 &&
      last.words.every((old) => words.some((w) => w.includes(old)));
    const found = words.length === 0 ? rows : (narrows ? last.found : rows).filter(searched);
    last = { words, found: unread ? null : found };
    searching = unread && words.length > 0;
    const chosen = found.filter((r) =>
      (!state.station || r.station === state.station) && (!state.year || r.year === state.year) &&
      (!state.kind || r.kind === state.kind));
    drawChart(chosen);
    let visible = state.month ? chosen.filter((r) => r.month === state.month) : chosen;
    let groups = visible.map((r) => ({ row: r, count: 1 }));
    if (state.fold) {
      const first = new Map();
      groups = [];
      for (const r of visible) {
        const group = first.get(r.repeat);
        if (group) group.count += 1;
        else { const g = { row: r, count: 1 }; first.set(r.repeat, g); groups.push(g); }
      }
    }
    groups.sort((a, b) => compare(a.row, b.row));
    shown = groups;
    const hours = visible.reduce((sum, r) => sum + (Number.isFinite(r.duration) ? r.duration : 0), 0) / 3600;
    const size = visible.reduce((sum, r) => sum + (Number.isFinite(r.size) ? r.size : 0), 0);
    byId("totals").textContent = visible.length + (visible.length === 1 ? " file" : " files") +
      (state.fold ? " in " + groups.length + " rows" : "") + ", " + hours.toFixed(1) + " hours, " + bytes(size) +
      (visible.length === rows.length ? "" : " (of " + rows.length + ")") +
      (searching ? "; descriptions are still being read" : "");
    byId("month").hidden = !state.month;
    byId("month-name").textContent = state.month;
    for (const button of document.querySelectorAll("th button")) {
      if (button.dataset.key === state.sort) button.setAttribute("aria-sort", state.dir === "down" ? "descending" : "ascending");
      else button.removeAttribute("aria-sort");
    }
    byId("rows").replaceChildren();
    drawn = 0;
    drawMore();
  }

  function cell(tr, value, className) {
    const td = document.createElement("td");
    td.textContent = value;
    if (className) td.className = className;
    tr.append(td);
    return td;
  }

  function details(row) {
    const tr = document.createElement("tr");
    tr.className = "details";
    const td = document.createElement("td");
    td.colSpan = 9;
    const list = document.createElement("dl");
    const add = (name, value) => {
      const dt = document.createElement("dt");
      dt.textContent = name;
      const dd = document.createElement("dd");
      if (value instanceof Node) dd.append(value);
      else dd.textContent = value;
      list.append(dt, dd);
      return dd;
    };
    if (row.description) add("Description", row.description);
    for (const [name, value] of Object.entries(row.file.v || {})) {
      if (value !== null) add(name, shownValue(name, value));
    }
    if (row.file.sc) add("Scrambling", row.file.sc);
    if (row.file.sv) add("Service", row.file.sv);
    add("Kind", row.kind);
    add("Size", Number.isFinite(row.size) ? row.size + " bytes" : "-");
    const link = document.createElement("a");
    link.href = row.href;
    link.textContent = row.shown;
    add("File", link);
    td.append(list);
    tr.append(td);
    return tr;
  }

  function drawRow(group) {
    const row = group.row;
    const tr = document.createElement("tr");
    const open = document.createElement("button");
    open.type = "button";
    open.textContent = "+";
    open.setAttribute("aria-expanded", "false");
    open.setAttribute("aria-label", "Every value of " + (row.title || row.shown));
    open.addEventListener("click", () => {
      const expanded = open.getAttribute("aria-expanded") === "true";
      if (expanded) tr.nextElementSibling.remove();
      else tr.after(details(row));
      open.setAttribute("aria-expanded", String(!expanded));
      open.textContent = expanded ? "+" : "\u2212";
    });
    const first = document.createElement("td");
    first.append(open);
    tr.append(first);
    cell(tr, row.local || "-");
    cell(tr, row.station || "-");
    const title = cell(tr, row.title || "-");
    if (group.count > 1) {
      const count = document.createElement("span");
      count.className = "count";
      count.textContent = " \u00D7" + group.count;
      title.append(count);
    }
    cell(tr, row.subject, "wide");
    cell(tr, duration(row.duration), "number");
    cell(tr, Number.isFinite(row.size) ? bytes(row.size) : "-", "number wide");
    cell(tr, row.kind, "wide");
    const where = cell(tr, "", "path wide");
    const link = document.createElement("a");
    link.href = row.href;
    link.textContent = row.shown;
    where.append(link);
    return tr;
  }

  function drawMore() {
    const body = byId("rows");
    const end = Math.min(shown.length, drawn + PAGE);
    const more = document.createDocumentFragment();
    for (; drawn < end; drawn += 1) more.append(drawRow(shown[drawn]));
    body.append(more);
    byId("more").hidden = drawn >= shown.length;
  }

  function drawChart(chosen) {
    const counts = new Map();
    for (const r of chosen) if (r.month) counts.set(r.month, (counts.get(r.month) || 0) + 1);
    const months = [...counts.keys()].sort();
    const svg = byId("bars");
    svg.replaceChildren();
    // Bars of a fixed width, as many as there are months, up to the page's.
    const width = Math.max(months.length, 1) * 10, height = 80;
    svg.setAttribute("viewBox", "0 0 " + width + " " + height);
    svg.setAttribute("width", String(Math.max(months.length, 1) * 14));
    byId("span").textContent = months.length ? months[0] + (months.length > 1 ? " to " + months[months.length - 1] : "") : "none";
    const most = Math.max(1, ...counts.values());
    months.forEach((month, i) => {
      const count = counts.get(month);
      const bar = document.createElementNS("http://www.w3.org/2000/svg", "rect");
      const h = Math.max(2, (count / most) * (height - 4));
      bar.setAttribute("x", String(i * 10 + 1));
      bar.setAttribute("width", "8");
      bar.setAttribute("y", String(height - h));
      bar.setAttribute("height", String(h));
      bar.setAttribute("tabindex", "0");
      bar.setAttribute("role", "button");
      bar.setAttribute("aria-label", month + ": " + count);
      bar.dataset.month = month;
      if (month === state.month) bar.classList.add("chosen");
      const tip = document.createElementNS("http://www.w3.org/2000/svg", "title");
      tip.textContent = month + ": " + count + (count === 1 ? " recording" : " recordings");
      bar.append(tip);
      const choose = () => { state.month = state.month === month ? "" : month; changed(); };
      bar.addEventListener("click", choose);
      bar.addEventListener("keydown", (event) => {
        if (event.key === "Enter" || event.key === " ") { event.preventDefault(); choose(); }
      });
      svg.append(bar);
    });
  }

  function changed() {
    writeFragment();
    showState();
    apply();
  }

  function showState() {
    byId("q").value = state.q;
    for (const key of ["station", "year", "kind"]) byId(key).value = state[key];
    byId("fold").checked = state.fold;
  }

  byId("q").addEventListener("input", (event) => { state.q = event.target.value; writeFragment(); apply(); });
  for (const key of ["station", "year", "kind"]) {
    byId(key).addEventListener("change", (event) => { state[key] = event.target.value; changed(); });
  }
  byId("fold").addEventListener("change", (event) => { state.fold = event.target.checked; changed(); });
  byId("month-clear").addEventListener("click", () => { state.month = ""; changed(); });
  byId("controls").addEventListener("submit", (event) => event.preventDefault());
  for (const button of document.querySelectorAll("th button")) {
    button.addEventListener("click", () => {
      const key = button.dataset.key;
      state.dir = state.sort === key && state.dir === "up" ? "down" : "up";
      state.sort = key;
      changed();
    });
  }
  byId("more").addEventListener("click", drawMore);
  if ("IntersectionObserver" in window) {
    new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting) && drawn < shown.length) drawMore();
    }).observe(byId("more"));
  }
  window.addEventListener("hashchange", () => { readFragment(); showState(); apply(); });

  readFragment();
  showState();
  apply();
  performance.mark("first rows");
  // While the reader looks at the first rows: the descriptions are read, a
  // chunk at a time, and folded; a search made meanwhile is made again once
  // they are all there.
  const slice = (work, then) => {
    let at = 0;
    setTimeout(function some() {
      const end = Math.min(rows.length, at + 5000);
      for (; at < end; at += 1) work(rows[at]);
      setTimeout(at < rows.length ? some : then, 0);
    }, 0);
  };
  async function readDescriptions() {
    if (!("DecompressionStream" in window)) return;
    let at = 0;
    for (const chunk of document.querySelectorAll("script.texts")) {
      const binary = atob(chunk.textContent);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
      const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream("gzip"));
      for (const description of JSON.parse(await new Response(stream).text())) {
        const row = rows[at++];
        if (!row || !description) continue;
        for (const [name, value] of Object.entries(row.file.v)) if (value === null) row.file.v[name] = description;
        row.description = description;
      }
    }
  }
  setTimeout(() => readDescriptions().catch(() => {}).then(() => slice((r) => {
    r.deep = fold(r.description);
  }, () => {
    last = { words: [], found: null };
    document.body.dataset.descriptions = "read";
    if (searching) apply();
  })), 0);
})();
