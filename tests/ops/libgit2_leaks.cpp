// Leak-checker suppressions for test binaries that delete branches.
//
// libgit2 1.5 removes a deleted branch's configuration section by matching section names with
// a regular expression, and its search helper returns early on "no match" without freeing the
// match data it allocated. The leak is inside libgit2 and libpcre2, not in our code; the
// sanitizer builds call this hook at start and read the patterns from it (other builds never
// call it).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcre2-8.so\n"; }
