# Point and steer: its pure rules in the core, the picture's measurement with the I/O, the
# gestures and the servo with the window.
target_sources(kavrel_core PRIVATE steer/steer_rules.cpp)
target_sources(kavrel_io PRIVATE steer/picture_motion.cpp)
target_sources(kavrel_app PRIVATE steer/point_steer.cpp steer/point_steer.h)
