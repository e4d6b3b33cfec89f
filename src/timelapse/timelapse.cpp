// Timelapse capture: not built yet.
