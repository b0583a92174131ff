// What the libraries under the app tests keep for the life of the process, which the leak
// checker of the sanitizer build would otherwise report at exit.
#if defined(__SANITIZE_ADDRESS__)

// fontconfig keeps its configuration and caches (the fonts are looked up on the window's font
// thread). GTK, once the file chooser has opened, keeps its settings, GLib's type system and
// its session-bus connection.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libdbus-1.so\n";
}

#endif
