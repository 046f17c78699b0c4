/* vesk: viewer script placeholder */
// This build could not fetch the API viewer script, so it serves this stand-in under the file's name.
// Point the server setting swaggerUIScriptUrl at a copy of redoc.standalone.js, or rebuild with npm
// able to fetch the redoc package.
(function () {
  function show() {
    var target = document.querySelector("redoc") || document.body;
    if (target) {
      target.textContent =
        "The API viewer script is not part of this build: set swaggerUIScriptUrl to a copy of redoc.standalone.js.";
    }
  }
  if (document.readyState === "loading") {
    document.addEventListener("DOMContentLoaded", show);
  } else {
    show();
  }
})();
