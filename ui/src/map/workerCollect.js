// Run in the map library's worker after a map is removed. The library keeps
// that worker for the page's life, and an idle worker never collects the
// garbage the removed map's tiles and sources left in it. A large buffer,
// never touched (so never resident), is external memory that makes the
// script engine collect there now; it is garbage itself at once.
(function () {
  new ArrayBuffer(256 * 1024 * 1024);
})();
