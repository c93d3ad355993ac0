// An inserted script whose load event the loader page listens for.
window.loadedRan = "ran";
