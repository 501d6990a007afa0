// A file of the library's own folder.
