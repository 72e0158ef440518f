// The unit that owns a set of precompiled headers: the headers are compiled for it, and the
// targets that reuse them are compiled with the same options.
