// The program of the link checks (src/CMakeLists.txt): it runs nothing; that
// it links at all shows that a room calls no room above it.
int main() { return 0; }
