// The operator window is built here.
