// Puts the stored theme on the document before the first paint, so that a
// start with the dark theme shows no frame of the light one. index.html loads
// it as a classic script in its head: it runs before the body is parsed, long
// before the module bundle. The shell sets the theme again when it mounts.
;(function () {
  'use strict'
  let theme
  try {
    theme = JSON.parse(localStorage.getItem('settings') ?? 'null')?.theme
  } catch {
    return
  }
  if (theme === 'dark') {
    document.documentElement.setAttribute('data-theme', 'dark')
    // The widget library's own dark mode goes with the theme.
    document.documentElement.classList.add('dark')
  }
})()
