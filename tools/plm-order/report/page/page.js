// The script of the report page. It reads the run's JSON from the page itself and draws the
// summary, the cycle groups ranked by what they block (each with a small SVG drawing), a
// search over every entity with its chain to the cause, the set-aside relations and the order.
// Every name reaches the document as text (textContent), never as markup; long lists are paged.
(function () {
  "use strict";

  var GROUPS_PER_PAGE = 10;
  var ROWS_PER_PAGE = 100;
  var MEMBERS_SHOWN = 30;
  var CYCLE_SHOWN = 30;
  var CUTS_SHOWN = 20;
  var SEARCH_SHOWN = 30;
  var DRAWN_MEMBERS = 48;
  var SVG_NS = "http://www.w3.org/2000/svg";

  var run = JSON.parse(document.getElementById("plm-run").textContent);
  var data = JSON.parse(document.getElementById("plm-data").textContent);

  function $(id) {
    return document.getElementById(id);
  }

  function el(tag, className, text) {
    var node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined && text !== null) node.textContent = String(text);
    return node;
  }

  function svg(tag, attributes) {
    var node = document.createElementNS(SVG_NS, tag);
    for (var key in attributes) node.setAttribute(key, String(attributes[key]));
    return node;
  }

  function plural(count, one, many) {
    return count + " " + (count === 1 ? one : many);
  }

  // ---- What the JSON says about each entity ----

  var order = data.order || [];
  var levels = data.levels || null;
  var unplaced = data.unplaced || [];
  var waiting = data.unlisted_waiting || [];
  var cycleGroups = data.cycle_groups || [];
  var causes = data.causes || [];
  var setAside = data.set_aside || null;
  // A pair list says "X before Y": its relations' ends are titled so.
  var END_TITLES = run.arguments.indexOf("--pairs") >= 0 ? ["before", "after"] :
      ["aggregating", "aggregated"];
  var drawings = new Map();
  (data.group_drawings || []).forEach(function (d) {
    drawings.set(d.group, d);
  });

  // name -> {position, unplaced, waiting, group, unrelated, unlisted}
  var entities = new Map();
  var names = [];
  function entity(name) {
    var info = entities.get(name);
    if (info === undefined) {
      info = {position: 0, unplaced: null, waiting: null, group: 0, unrelated: false, unlisted: false};
      entities.set(name, info);
      names.push(name);
    }
    return info;
  }
  order.forEach(function (name, k) {
    entity(name).position = k + 1;
  });
  (data.unrelated || []).forEach(function (name) {
    entity(name).unrelated = true;
  });
  (data.unlisted || []).forEach(function (name) {
    entity(name).unlisted = true;
  });
  unplaced.forEach(function (entry) {
    entity(entry.entity).unplaced = entry;
  });
  waiting.forEach(function (entry) {
    entity(entry.entity).waiting = entry;
  });
  cycleGroups.forEach(function (group) {
    group.members.forEach(function (name) {
      entity(name).group = group.group;
    });
  });
  var lowerNames = null;  // made once the page is drawn, or at the first search
  function lowerNamesMade() {
    if (lowerNames === null) lowerNames = names.map(function (name) {
      return name.toLowerCase();
    });
  }

  // ---- Ranking of the groups ----

  function byRank(a, b) {
    if (typeof a.rank === "number" && typeof b.rank === "number") return a.rank - b.rank;
    return (b.blocked - a.blocked) || (b.members.length - a.members.length) || (a.group - b.group);
  }
  var ranked = cycleGroups.slice().sort(byRank);
  var rankOf = new Map();
  ranked.forEach(function (group, k) {
    rankOf.set(group.group, k + 1);
  });
  var groupByNumber = new Map();
  cycleGroups.forEach(function (group) {
    groupByNumber.set(group.group, group);
  });

  function cutsOf(group) {
    var drawing = drawings.get(group.group);
    if (drawing) return drawing.would_set_aside;
    if (setAside) return setAside.filter(function (r) {
      return r.group === group.group;
    });
    return null;
  }

  // ---- Links to entities ----

  function nameButton(name, className) {
    var button = el("button", "name" + (className ? " " + className : ""), name);
    button.type = "button";
    button.addEventListener("click", function () {
      showEntity(name, true);
    });
    return button;
  }

  // ---- Paging ----

  // Draws the first `first` of `items` into `into` (inside `holder`, which goes into `parent`),
  // and after it a button that draws `step` more at a time: for the lists inside a group,
  // which can be long.
  function growing(parent, holder, into, items, first, step, drawItem) {
    var shown = 0;
    var more = el("button", "more");
    more.type = "button";
    function grow(count) {
      var end = Math.min(items.length, shown + count);
      var fragment = document.createDocumentFragment();
      for (; shown < end; ++shown) fragment.appendChild(drawItem(items[shown], shown));
      into.appendChild(fragment);
      more.hidden = shown >= items.length;
      more.textContent = "show " + Math.min(step, items.length - shown) + " more of " +
          (items.length - shown);
    }
    more.addEventListener("click", function () {
      grow(step);
    });
    parent.appendChild(holder);
    parent.appendChild(more);
    grow(first);
  }

  // Draws page `page` of `items` into `body` with `drawItem`, and the pager's buttons.
  function paged(body, pager, items, perPage, drawItem, what) {
    var pages = Math.max(1, Math.ceil(items.length / perPage));
    function draw(page) {
      page = Math.max(0, Math.min(page, pages - 1));
      var fragment = document.createDocumentFragment();
      var end = Math.min(items.length, (page + 1) * perPage);
      for (var k = page * perPage; k < end; ++k) fragment.appendChild(drawItem(items[k], k));
      body.replaceChildren(fragment);
      pager.replaceChildren();
      if (items.length <= perPage) return;
      var previous = el("button", null, "\u2190 previous");
      previous.type = "button";
      previous.disabled = page === 0;
      previous.addEventListener("click", function () {
        draw(page - 1);
      });
      var next = el("button", null, "next \u2192");
      next.type = "button";
      next.disabled = page === pages - 1;
      next.addEventListener("click", function () {
        draw(page + 1);
      });
      pager.appendChild(previous);
      pager.appendChild(el("span", "range",
          (page * perPage + 1) + "\u2013" + end + " of " + items.length + " " + what));
      pager.appendChild(next);
    }
    draw(0);
    return draw;
  }

  // ---- Summary ----

  var EXIT_MEANING = {
    0: "the order is complete: every entity to order was placed, or there was nothing to order",
    1: "the ordering failed: not every entity to order could be placed",
    2: "the file, an option or an output was bad"
  };
  var STATUS_MEANING = {
    "ok": "the library placed every entity to order",
    "nothing-to-order": "no aggregation relation: no ordering required",
    "failed": "the library could not place every entity to order",
    "cycles-broken": "the first ordering failed; relations were set aside to break the cycle " +
        "groups and the entities were ordered again"
  };

  // An argument as a shell would need it typed.
  function shellWord(word) {
    if (/^[A-Za-z0-9_\-.\/=:,+@%]+$/.test(word)) return word;
    return "'" + word.replace(/'/g, "'\\''") + "'";
  }

  function figure(value, label, tone) {
    var box = el("div", "figure" + (tone ? " " + tone : ""));
    box.appendChild(el("span", "value", value));
    box.appendChild(el("span", "label", label));
    return box;
  }

  function drawSummary() {
    document.title = "plm-order report: " + run.file;
    $("run-line").textContent = "plm-order " + run.version + " \u00b7 " + run.file;
    var listed = typeof data.listed === "number" ? data.listed : order.length;
    var placed = typeof data.placed === "number" ? data.placed : order.length;
    var body = $("summary-body");
    var figures = el("div", "figures");
    figures.appendChild(figure(placed, "placed of " + listed + " to order", "good")).id = "fig-placed";
    figures.appendChild(figure(listed - placed, "not placed", listed > placed ? "bad" : ""))
        .id = "fig-unplaced";
    figures.appendChild(figure((data.unrelated || []).length,
        "unrelated: in no aggregation relation, placed first")).id = "fig-unrelated";
    if ((data.unlisted || []).length > 0)
      figures.appendChild(figure(data.unlisted.length, "placed, not in the list to order"))
          .id = "fig-unlisted";
    figures.appendChild(figure(cycleGroups.length, "cycle groups")).id = "fig-groups";
    if (setAside)
      figures.appendChild(figure(setAside.length, "relations set aside")).id = "fig-set-aside";
    body.appendChild(figures);

    var status = el("p", "status" + (run.exit_status === 0 ? "" : " failed"));
    status.id = "exit-status";
    status.appendChild(el("strong", null, "exit status " + run.exit_status));
    var meaning = EXIT_MEANING[run.exit_status] || "";
    if (run.exit_status === 1 && setAside)
      meaning = "the ordering failed on cycles; the order was made again with the relations " +
          "below set aside";
    status.appendChild(document.createTextNode(": " + meaning));
    if (data.status) {
      status.appendChild(el("br"));
      status.appendChild(document.createTextNode(
          "library result: " + data.status + " \u2014 " + (STATUS_MEANING[data.status] || "")));
    }
    body.appendChild(status);

    var list = el("dl", "run");
    list.appendChild(el("dt", null, "input file"));
    list.appendChild(el("dd", null, run.file)).id = "run-file";
    list.appendChild(el("dt", null, "command"));
    list.appendChild(el("dd", null, ["plm-order"].concat(run.arguments.map(shellWord)).join(" ")))
        .id = "run-command";
    body.appendChild(list);
    if (listed > placed && !setAside && cycleGroups.length > 0) {
      body.appendChild(el("p", "note", "plm-order --break-cycles sets aside the relations " +
          "listed under each group and orders again, for a complete order."));
    }
  }

  // ---- Cycle groups ----

  function drawGroup(group) {
    var card = el("article", "group");
    card.id = "group-" + group.group;
    card.dataset.group = group.group;
    var members = group.members;
    card.appendChild(el("h3", null, "#" + rankOf.get(group.group) + " \u00b7 group " + group.group +
        ": " + plural(members.length, "member", "members") + ", " +
        plural(group.blocked, "entity waits", "entities wait") + " behind it"));
    var facts = el("p", "facts");
    facts.classList.add("would-place");
    if (typeof group.would_place === "number") {
      facts.textContent = "Breaking this group alone would place " +
          plural(group.would_place, "entity", "entities") + ".";
    } else {
      facts.textContent = "Breaking this group alone would place at most " +
          plural(members.length + group.blocked, "entity", "entities") +
          ": its members and those waiting behind it (fewer if they also wait behind another group).";
    }
    card.appendChild(facts);
    var row = el("div", "body");
    var text = el("div", "text");
    text.appendChild(el("strong", null, "One cycle"));
    var cycle = el("div", "cycle");
    var cycleLine = el("div", "chainline");
    growing(cycle, cycleLine, cycleLine, group.cycle, CYCLE_SHOWN, 200, function (name, k) {
      var step = document.createDocumentFragment();
      if (k > 0) step.appendChild(el("span", "arrow", "\u2192"));
      step.appendChild(nameButton(name, "cycle"));
      return step;
    });
    text.appendChild(cycle);

    var cuts = cutsOf(group);
    if (cuts !== null) {
      text.appendChild(el("strong", null, setAside ? "Set aside by --break-cycles"
                                                   : "--break-cycles would set aside"));
      var table = el("table", "cuts");
      var head = el("tr");
      ["line", "relation"].concat(END_TITLES).forEach(function (title) {
        head.appendChild(el("th", null, title));
      });
      table.appendChild(el("thead")).appendChild(head);
      var rows = table.appendChild(el("tbody"));
      growing(text, table, rows, cuts, CUTS_SHOWN, 200, function (r) {
        var tr = el("tr");
        tr.appendChild(el("td", "num", r.line));
        tr.appendChild(el("td", null, r.relation));
        tr.appendChild(el("td")).appendChild(nameButton(r.aggregating));
        tr.appendChild(el("td")).appendChild(nameButton(r.aggregated));
        return tr;
      });
    }

    text.appendChild(el("strong", null, "Members"));
    var memberLine = el("div", "chainline members");
    growing(text, memberLine, memberLine, members, MEMBERS_SHOWN, 200, function (name, k) {
      var item = document.createDocumentFragment();
      if (k > 0) item.appendChild(document.createTextNode(", "));
      item.appendChild(nameButton(name));
      return item;
    });
    row.appendChild(text);

    var drawing = drawings.get(group.group);
    if (drawing && members.length <= DRAWN_MEMBERS) {
      row.appendChild(drawGroupPicture(group, drawing, cuts || []));
    } else if (members.length > DRAWN_MEMBERS) {
      text.appendChild(el("p", "note", "Too many members to draw (" + members.length + ")."));
    }
    card.appendChild(row);
    return card;
  }

  function shortLabel(name) {
    return name.length > 18 ? name.slice(0, 17) + "\u2026" : name;
  }

  // The members on a circle, those of the cycle first and in its order, so that the cycle
  // runs around the circle; arcs of the cycle red, arcs to set aside dashed.
  function drawGroupPicture(group, drawing, cuts) {
    var members = group.members;
    var indexOf = new Map();
    members.forEach(function (name, k) {
      indexOf.set(name, k);
    });
    var placing = [];
    var seen = new Set();
    group.cycle.forEach(function (name) {
      var k = indexOf.get(name);
      if (k !== undefined && !seen.has(k)) {
        seen.add(k);
        placing.push(k);
      }
    });
    members.forEach(function (name, k) {
      if (!seen.has(k)) placing.push(k);
    });
    var n = members.length;
    var radius = Math.max(80, n * 9);
    var margin = 125;
    var size = 2 * (radius + margin);
    var center = radius + margin;
    var point = new Array(n);
    placing.forEach(function (k, slot) {
      var angle = -Math.PI / 2 + 2 * Math.PI * slot / n;
      point[k] = {x: center + radius * Math.cos(angle), y: center + radius * Math.sin(angle), angle: angle};
    });
    var cycleArcs = new Set();
    for (var c = 0; c + 1 < group.cycle.length; ++c)
      cycleArcs.add(indexOf.get(group.cycle[c]) + ">" + indexOf.get(group.cycle[c + 1]));
    var cutArcs = new Set();
    cuts.forEach(function (r) {
      cutArcs.add(indexOf.get(r.aggregating) + ">" + indexOf.get(r.aggregated));
    });

    var shown = Math.min(size, 460);
    var picture = svg("svg", {viewBox: "0 0 " + size + " " + size, width: shown, height: shown,
                              role: "img", "class": "group-picture"});
    picture.appendChild(svg("title", {})).textContent = "group " + group.group;
    var allArcs = new Set();
    drawing.arcs.forEach(function (arc) {
      allArcs.add(arc[0] + ">" + arc[1]);
    });
    var arcs = new Set();
    drawing.arcs.forEach(function (arc) {
      var key = arc[0] + ">" + arc[1];
      if (arcs.has(key) || arc[0] === arc[1]) return;
      arcs.add(key);
      var from = point[arc[0]];
      var to = point[arc[1]];
      // Both directions drawn: each bends to its own side.
      var bend = allArcs.has(arc[1] + ">" + arc[0]) ? 0.18 : 0;
      var dx = to.x - from.x;
      var dy = to.y - from.y;
      var length = Math.sqrt(dx * dx + dy * dy) || 1;
      var ux = dx / length;
      var uy = dy / length;
      var start = {x: from.x + ux * 8, y: from.y + uy * 8};
      var end = {x: to.x - ux * 10, y: to.y - uy * 10};
      var mx = (start.x + end.x) / 2 - uy * length * bend;
      var my = (start.y + end.y) / 2 + ux * length * bend;
      var kind = cutArcs.has(key) ? " cut" : cycleArcs.has(key) ? " cycle" : "";
      picture.appendChild(svg("path", {
        d: "M" + start.x.toFixed(1) + "," + start.y.toFixed(1) + " Q" + mx.toFixed(1) + "," +
            my.toFixed(1) + " " + end.x.toFixed(1) + "," + end.y.toFixed(1),
        "class": "arc" + kind,
        "marker-end": "url(#plm-arrow" + kind.replace(" ", "-") + ")"
      }));
    });
    placing.forEach(function (k) {
      var p = point[k];
      var node = svg("circle", {cx: p.x.toFixed(1), cy: p.y.toFixed(1), r: 7,
                                "class": "node" + (seen.has(k) ? " oncycle" : "")});
      node.appendChild(svg("title", {})).textContent = members[k];
      picture.appendChild(node);
      var cos = Math.cos(p.angle);
      var label = svg("text", {
        x: (p.x + cos * 12).toFixed(1), y: (p.y + Math.sin(p.angle) * 12 + 4).toFixed(1),
        "text-anchor": cos > 0.3 ? "start" : cos < -0.3 ? "end" : "middle", "class": "label"
      });
      label.textContent = shortLabel(members[k]);
      picture.appendChild(label);
    });
    return picture;
  }

  var drawGroupsPage = null;
  function drawGroups() {
    if (cycleGroups.length === 0) return;
    $("groups").hidden = false;
    var ranking = "the entities waiting behind them, then their size";
    $("groups-note").textContent = plural(cycleGroups.length, "cycle group", "cycle groups") +
        ", ordered by " + ranking + (setAside ? "; they were broken by --break-cycles." :
        ". A cycle group is a set of entities that all wait for each other; none can be placed " +
        "until a relation inside it is set aside.");
    drawGroupsPage = paged($("groups-list"), $("groups-pager"), ranked, GROUPS_PER_PAGE, drawGroup,
                           "groups");
  }

  function showGroup(number) {
    var k = ranked.indexOf(groupByNumber.get(number));
    if (k < 0 || !drawGroupsPage) return;
    drawGroupsPage(Math.floor(k / GROUPS_PER_PAGE));
    var card = $("group-" + number);
    if (card) card.scrollIntoView({block: "start"});
  }

  // ---- One entity: its state and its chain to the cause ----

  // The name of the cause an entry waits for: an index into the JSON's causes, or (from an
  // older writer) the name itself.
  function causeOf(entry) {
    if (typeof entry.cause === "number") return causes[entry.cause] ? causes[entry.cause].entity : null;
    return typeof entry.cause === "string" ? entry.cause : null;
  }

  // The chain from `name` along waits_for to the cause, as the JSON gives it.
  function chainOf(name) {
    var chain = [name];
    var seen = new Set(chain);
    var info = entities.get(name);
    var entry = info && (info.unplaced || info.waiting);
    while (entry && entry.waits_for !== undefined && !seen.has(entry.waits_for)) {
      chain.push(entry.waits_for);
      seen.add(entry.waits_for);
      var next = entities.get(entry.waits_for);
      entry = next && (next.unplaced || next.waiting);
    }
    return chain;
  }

  function showEntity(name, scroll) {
    var info = entities.get(name);
    var panel = $("entity");
    panel.replaceChildren();
    panel.hidden = false;
    panel.appendChild(el("h3", "entity-name", name));
    var state = el("p", "state");
    state.id = "entity-state";
    if (!info) {
      state.textContent = "not in this run";
    } else if (info.position > 0) {
      state.classList.add("placed");
      state.textContent = "placed: place " + info.position + " of " + order.length +
          (levels ? ", level " + levels[info.position - 1] : "");
      if (info.unrelated) panel.appendChild(el("p", "note",
          "In no aggregation relation: it needs nothing before it and is placed first."));
      if (info.unlisted) panel.appendChild(el("p", "note",
          "Placed, though the list to order does not hold it."));
    } else if (info.unplaced) {
      state.classList.add("unplaced");
      state.textContent = "not placed (" + info.unplaced.reason + ")";
    } else if (info.waiting) {
      state.classList.add("unplaced");
      state.textContent = "not placed, not in the list to order: an entity to order waits for it";
    } else {
      state.classList.add("unplaced");
      state.textContent = "not placed";
    }
    panel.insertBefore(state, panel.children[1] || null);
    if (info && info.unplaced && info.unplaced.message)
      panel.appendChild(el("p", "message", info.unplaced.message));
    if (info && info.group > 0) {
      var line = el("p");
      line.appendChild(document.createTextNode("It lies in "));
      var link = el("button", "name", "group " + info.group + " (#" + rankOf.get(info.group) + ")");
      link.type = "button";
      link.addEventListener("click", function () {
        showGroup(info.group);
      });
      line.appendChild(link);
      panel.appendChild(line);
    }
    var entry = info && (info.unplaced || info.waiting);
    if (entry && entry.waits_for !== undefined) {
      var chain = chainOf(name);
      panel.appendChild(el("strong", null, "Its chain to the cause (each waits for the next):"));
      var list = el("ol", "chain");
      list.id = "entity-chain";
      chain.forEach(function (member, k) {
        var item = el("li", k === chain.length - 1 ? "cause" : null);
        item.appendChild(nameButton(member));
        list.appendChild(item);
      });
      panel.appendChild(list);
      var cause = causeOf(entry);
      if (cause !== null && chain[chain.length - 1] !== cause)
        panel.appendChild(el("p", "note", "The chain stops short; its cause: " + cause));
    }
    if (scroll) panel.scrollIntoView({block: "nearest"});
  }

  // ---- Search ----

  function searchHint(info) {
    if (info.position > 0) return "placed " + info.position;
    if (info.group > 0) return "on a cycle, group " + info.group;
    return "not placed";
  }

  var pendingSearch = 0;
  function search() {
    pendingSearch = 0;
    var query = $("search-box").value.toLowerCase();
    var results = $("search-results");
    if (query === "") {
      results.replaceChildren();
      $("search-count").textContent = "";
      return;
    }
    lowerNamesMade();
    var exact = [];
    var starting = [];
    var containing = [];
    var count = 0;
    for (var k = 0; k < lowerNames.length; ++k) {
      var at = lowerNames[k].indexOf(query);
      if (at < 0) continue;
      ++count;
      if (lowerNames[k].length === query.length) exact.push(k);
      else if (at === 0 && starting.length < SEARCH_SHOWN) starting.push(k);
      else if (containing.length < SEARCH_SHOWN) containing.push(k);
    }
    var shown = exact.concat(starting, containing).slice(0, SEARCH_SHOWN);
    var fragment = document.createDocumentFragment();
    shown.forEach(function (k) {
      var item = el("li");
      item.appendChild(nameButton(names[k]));
      item.appendChild(el("span", "hint", searchHint(entities.get(names[k]))));
      fragment.appendChild(item);
    });
    results.replaceChildren(fragment);
    $("search-count").textContent = count === 0 ? "no entity matches" :
        plural(count, "match", "matches") + (count > shown.length ? ", the first " +
        shown.length + " shown" : "");
  }

  function drawSearch() {
    var box = $("search-box");
    // Up and down move between the matches, Escape goes back to the box.
    $("search-results").addEventListener("keydown", function (event) {
      var buttons = Array.prototype.slice.call($("search-results").querySelectorAll("button"));
      var k = buttons.indexOf(document.activeElement);
      if (k < 0) return;
      if (event.key === "ArrowDown" && k + 1 < buttons.length) buttons[k + 1].focus();
      else if (event.key === "ArrowUp") (k > 0 ? buttons[k - 1] : box).focus();
      else if (event.key === "Escape") box.focus();
      else return;
      event.preventDefault();
    });
    box.addEventListener("input", function () {
      if (pendingSearch === 0) pendingSearch = requestAnimationFrame(search);
    });
    box.addEventListener("keydown", function (event) {
      if (event.key === "Enter" || event.key === "ArrowDown") {
        if (pendingSearch !== 0) {
          cancelAnimationFrame(pendingSearch);
          search();
        }
        var first = $("search-results").querySelector("button");
        if (!first) return;
        event.preventDefault();
        if (event.key === "Enter") first.click();
        else first.focus();
      }
    });
  }

  // ---- Lists ----

  function drawSetAside() {
    if (!setAside) return;
    $("set-aside").hidden = false;
    var titles = $("set-aside").querySelectorAll("th");
    titles[2].textContent = END_TITLES[0];
    titles[3].textContent = END_TITLES[1];
    paged($("set-aside-rows"), $("set-aside-pager"), setAside, ROWS_PER_PAGE, function (r) {
      var tr = el("tr");
      tr.appendChild(el("td", "num", r.line));
      tr.appendChild(el("td", null, r.relation));
      tr.appendChild(el("td")).appendChild(nameButton(r.aggregating));
      tr.appendChild(el("td")).appendChild(nameButton(r.aggregated));
      tr.appendChild(el("td", "num", r.group));
      return tr;
    }, "relations");
  }

  function drawUnplaced() {
    if (unplaced.length === 0) return;
    $("unplaced").hidden = false;
    paged($("unplaced-rows"), $("unplaced-pager"), unplaced, ROWS_PER_PAGE, function (entry) {
      var tr = el("tr");
      tr.appendChild(el("td")).appendChild(nameButton(entry.entity));
      tr.appendChild(el("td", null, entry.message));
      return tr;
    }, "entities not placed");
  }

  function drawOrder() {
    paged($("order-rows"), $("order-pager"), order, ROWS_PER_PAGE, function (name, k) {
      var tr = el("tr");
      tr.appendChild(el("td", "num", k + 1));
      tr.appendChild(el("td")).appendChild(nameButton(name));
      tr.appendChild(el("td", "num", levels ? levels[k] : ""));
      return tr;
    }, "entities");
  }

  function defineArrows() {
    var defs = svg("svg", {width: 0, height: 0, "aria-hidden": "true"});
    defs.style.position = "absolute";
    var inner = svg("defs", {});
    [["plm-arrow", "#8a8f98"], ["plm-arrow-cycle", "#b00020"], ["plm-arrow-cut", "#b35900"]].forEach(function (kind) {
      var marker = svg("marker", {id: kind[0], viewBox: "0 0 10 10", refX: 9, refY: 5,
                                  markerWidth: 7, markerHeight: 7, orient: "auto-start-reverse"});
      marker.appendChild(svg("path", {d: "M0,0 L10,5 L0,10 z", fill: kind[1]}));
      inner.appendChild(marker);
    });
    defs.appendChild(inner);
    document.body.insertBefore(defs, document.body.firstChild);
  }

  defineArrows();
  drawSummary();
  drawGroups();
  // When the summary and the first groups are in the document, and when they are painted.
  document.documentElement.dataset.readyMs = String(Math.round(performance.now()));
  requestAnimationFrame(function () {
    setTimeout(function () {
      document.documentElement.dataset.paintedMs = String(Math.round(performance.now()));
      // Ready for the first search once the page is on the screen.
      setTimeout(lowerNamesMade, 0);
    }, 0);
  });
  drawSearch();
  drawSetAside();
  drawUnplaced();
  drawOrder();
  document.documentElement.dataset.ready = "1";
})();
