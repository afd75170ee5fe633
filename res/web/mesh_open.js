// Opening a user's mesh in the viewer's page: by the file picker, by a drop
// on the canvas, or by ?mesh=NAME for a file served beside the page (same
// origin only). The files are read in the browser and never uploaded.
//
// The program takes its mesh as it does on the desktop, as the file named on
// its command line: the page writes the files into the program's own file
// system (folder /mesh, the program's working folder) before it starts, and
// names the main one (the .obj, .gltf or .glb) as its argument. A glTF with
// separate buffers is opened by picking or dropping all its files together;
// with ?mesh= the page fetches the buffers the glTF names beside it.
//
// A program runs once per page, so a picked or dropped mesh starts it again:
// the files wait in the browser's own storage (IndexedDB, this origin only)
// while the page loads again with ?picked=NAME, and are taken out of it then.
//
// What is wrong with a mesh is the program's one report (its dialog) and,
// once it has ended, the page's status line.
//
// Loaded after the page's own script (which defines Module, showStatus and
// failed) and before the program's.
(function () {
  "use strict";
  var MESH_FOLDER = "/mesh";
  var STORE = "picked";
  var MESH_ENDINGS = /\.(obj|gltf|glb)$/i;

  var picker = document.getElementById("mesh-picker");
  var view = document.getElementById("view");
  var query = new URLSearchParams(location.search);
  var shown = null;  // the name of the mesh file the program was given
  var report = null; // the program's one line about it, when it refused it

  function baseName(path) { return path.replace(/^.*[\/\\]/, ""); }

  // --- the browser's storage, for picked files across the reload -----------
  function openStore() {
    return new Promise(function (resolve, reject) {
      if (!window.indexedDB) {
        reject(new Error("this browser keeps no files for a page (no IndexedDB)"));
        return;
      }
      var request = indexedDB.open("tangent-frames-meshes", 1);
      request.onupgradeneeded = function () { request.result.createObjectStore(STORE); };
      request.onsuccess = function () { resolve(request.result); };
      request.onerror = function () { reject(request.error || new Error("the browser's storage cannot be opened")); };
    });
  }
  function storeFiles(files) {
    return openStore().then(function (db) {
      return new Promise(function (resolve, reject) {
        var transaction = db.transaction(STORE, "readwrite");
        transaction.objectStore(STORE).put(files, "files");
        transaction.oncomplete = function () { resolve(); };
        transaction.onerror = function () { reject(transaction.error); };
      });
    });
  }
  function takeFiles() {
    return openStore().then(function (db) {
      return new Promise(function (resolve, reject) {
        var transaction = db.transaction(STORE, "readwrite");
        var store = transaction.objectStore(STORE);
        var request = store.get("files");
        store.delete("files");
        transaction.oncomplete = function () { resolve(request.result || []); };
        transaction.onerror = function () { reject(transaction.error); };
      });
    });
  }

  // --- picking and dropping ------------------------------------------------
  function readAll(fileList) {
    return Promise.all(Array.prototype.map.call(fileList, function (file) {
      return file.arrayBuffer().then(function (bytes) { return { name: file.name, bytes: new Uint8Array(bytes) }; });
    }));
  }
  function open(fileList) {
    var main = Array.prototype.filter.call(fileList, function (file) { return MESH_ENDINGS.test(file.name); });
    if (main.length === 0) {
      showStatus("failed", "None of the files is a mesh this program opens (.obj, .gltf or .glb).");
      return;
    }
    showStatus("loading", "Opening " + main[0].name + "…");
    readAll(fileList)
      .then(storeFiles)
      .then(function () {
        var next = new URL(location.href);
        next.search = "?picked=" + encodeURIComponent(main[0].name);
        location.assign(next.href);
      })
      .catch(function (error) { showStatus("failed", main[0].name + " could not be opened: " + error.message + "."); });
  }
  picker.addEventListener("change", function () {
    if (picker.files.length > 0) open(picker.files);
  });
  view.addEventListener("dragover", function (event) {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
  });
  view.addEventListener("drop", function (event) {
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) open(event.dataTransfer.files);
  });

  // --- ?mesh=NAME: a file beside the page ----------------------------------
  function fetchBytes(url) {
    return fetch(url.href, { credentials: "same-origin" }).then(function (response) {
      if (!response.ok) throw new Error(baseName(url.pathname) + " is not on the server (HTTP " + response.status + ")");
      return response.arrayBuffer();
    }).then(function (bytes) { return new Uint8Array(bytes); });
  }
  function fetchServed(name) {
    var url;
    try {
      url = new URL(name, location.href);
    } catch (error) {
      return Promise.reject(new Error("?mesh=" + name + " is not a file's name"));
    }
    if (url.origin !== location.origin) {
      return Promise.reject(new Error("?mesh= opens only files served beside the page, not " + url.origin));
    }
    return fetchBytes(url).then(function (bytes) {
      var files = [{ name: baseName(url.pathname), bytes: bytes }];
      if (!/\.gltf$/i.test(url.pathname)) return files;
      // the buffers a glTF names, fetched beside it (data: URIs are in the file)
      var document;
      try {
        document = JSON.parse(new TextDecoder().decode(bytes));
      } catch (error) {
        return files;  // the program says what is wrong with it
      }
      var uris = (document.buffers || []).map(function (buffer) { return buffer.uri; }).filter(function (uri) {
        return typeof uri === "string" && !/^data:/.test(uri);
      });
      return Promise.all(uris.map(function (uri) {
        var beside = new URL(uri, url.href);
        if (beside.origin !== location.origin) return null;
        return fetchBytes(beside).then(function (other) { return { name: decodeURIComponent(uri), bytes: other }; },
                                       function () { return null; });  // the program names what is missing
      })).then(function (others) { return files.concat(others.filter(Boolean)); });
    });
  }

  // --- handing the files to the program --------------------------------------
  function writeFile(name, bytes) {
    var path = MESH_FOLDER;
    var parts = name.split("/").filter(function (part) { return part !== "" && part !== "." && part !== ".."; });
    for (var i = 0; i + 1 < parts.length; ++i) {
      path += "/" + parts[i];
      try { FS.mkdir(path); } catch (error) { /* already there */ }
    }
    FS.writeFile(path + "/" + parts[parts.length - 1], bytes);
  }
  function startWith(filesPromise, main) {
    shown = main;
    Module.arguments = [main];
    Module.preRun = (Module.preRun || []).concat(function () {
      addRunDependency("mesh");
      filesPromise.then(function (files) {
        FS.mkdir(MESH_FOLDER);
        files.forEach(function (file) { writeFile(file.name, file.bytes); });
        FS.chdir(MESH_FOLDER);
        removeRunDependency("mesh");
      }).catch(function (error) {
        failed(main + " could not be opened: " + error.message + ".");
      });
    });
  }
  var picked = query.get("picked");
  var served = query.get("mesh");
  if (picked) {
    startWith(takeFiles().then(function (files) {
      if (!files.some(function (file) { return file.name === picked; })) {
        throw new Error("its files are no longer kept by the browser; pick it again");
      }
      return files;
    }), picked);
  } else if (served) {
    startWith(fetchServed(served), baseName(served.split("?")[0]));
  }

  // the program's report about its mesh: a dialog whose first line names the
  // file; the status line keeps it once the program has ended
  var alertBox = window.alert;
  window.alert = function (text) {
    var line = String(text).split("\n")[0];
    if (shown !== null && report === null && line.indexOf(shown + ": ") === 0) report = line;
    return alertBox.call(window, text);
  };
  var ended = Module.onExit;
  Module.onExit = function (code) {
    ended(code);
    if (report !== null) showStatus("failed", report + " (the program has ended with exit code " + code + ")");
  };
})();
