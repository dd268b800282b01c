// The sample book's script: a greeting that follows the time of day, and the reading progress of
// a chapter shown in its title bar line.
(function () {
  function greet() {
    var el = document.getElementById("greeting");
    if (!el) return;
    var hour = new Date().getHours();
    var text = hour < 11 ? "早上好 · Good morning" : hour < 18 ? "下午好 · Good afternoon" : "晚上好 · Good evening";
    el.textContent = text + " — 祝阅读愉快 · enjoy the book.";
  }

  function progress() {
    var bar = document.getElementById("progress");
    if (!bar) return;
    var max = document.documentElement.scrollHeight - window.innerHeight;
    bar.style.width = (max > 0 ? Math.round(100 * window.scrollY / max) : 100) + "%";
  }

  document.addEventListener("DOMContentLoaded", function () {
    greet();
    progress();
    window.addEventListener("scroll", progress);
  });
})();
