// Filled as the subsystem grows.
