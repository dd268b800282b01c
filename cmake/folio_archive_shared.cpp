// The shared library is made of the static libraries linked whole; it needs one source of its own.
