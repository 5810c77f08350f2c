// Under LeakSanitizer: fontconfig and Qt keep process-lifetime caches (font sets, the GUI
// application the toolkit creates once) that are never freed by design. Leaks of our own code
// are still reported.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libfreetype.so\n";
}

// The list of suppressions used would otherwise end up in the standard error that tests read.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
