(function () {
  var errors = [];
  window.__mapErrors = errors;
  window.addEventListener('error', function (e) { errors.push(String(e.message || e.type)); });
  // The page's policy forbids every request; an attempt is an error too.
  document.addEventListener('securitypolicyviolation', function (e) { errors.push('blocked request: ' + e.blockedURI + ' (' + e.violatedDirective + ')'); });
  window.addEventListener('unhandledrejection', function (e) { errors.push('unhandled rejection: ' + String(e.reason)); });
  var original = console.error;
  console.error = function () { errors.push(Array.prototype.join.call(arguments, ' ')); return original.apply(console, arguments); };
})();
