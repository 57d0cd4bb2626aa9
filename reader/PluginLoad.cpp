// The plug-in library itself. Loading it builds its one constant, the
// stream-list key, by static initialisation; unloading destroys it.
// Nothing else happens at load: on Linux the loader sends no notifications
// about threads starting and ending, so there is nothing to switch off.
