# The plug-in window.
