// The frame views' control beside the canvas: the surface or the lines
// coloured by handedness, skew or flags, the line length, the vectors drawn,
// as the viewer's --colour-surface, --colour-lines, --line-length and
// --vectors options set them. Each change goes to the running program at
// once (SetFrameViewFromPage); the next frame shows it.
//
// Loaded after the page's own script (which defines Module) and before the
// program's.
(function () {
  "use strict";
  var control = document.getElementById("frame-view");
  if (!control) return;
  var surface = document.getElementById("view-surface");
  var lines = document.getElementById("view-lines");
  var length = document.getElementById("view-length");
  var vectors = [document.getElementById("view-normal"), document.getElementById("view-tangent"),
                 document.getElementById("view-binormal")];

  function send() {
    var set = Module["_SetFrameViewFromPage"];
    if (typeof set !== "function") return;
    var mask = 0;
    vectors.forEach(function (box, bit) { if (box.checked) mask |= 1 << bit; });
    // empty or not a length above 0: the usual length
    var value = Number(length.value);
    if (!(value > 0) || !isFinite(value)) value = 0;
    set(Number(surface.value), Number(lines.value), value, mask);
  }
  control.addEventListener("change", send);
  control.addEventListener("input", send);
  // what the page was left showing (a reload keeps the form's values)
  var started = Module.onRuntimeInitialized;
  Module.onRuntimeInitialized = function () {
    if (started) started();
    send();
  };
})();
