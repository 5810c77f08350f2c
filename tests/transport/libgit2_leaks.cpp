// Leak-checker suppressions for the transport tests.
//
// libgit2 1.5 matches configuration names with a regular expression when it looks a remote up,
// and its search helper returns early on "no match" without freeing the PCRE2 match data it
// allocated. The leak is inside libgit2 and libpcre2, not in our code; sanitizer builds call
// this hook at start and read the patterns from it (other builds never call it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }
