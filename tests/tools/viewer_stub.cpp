// A stand-in for the viewer program in the packer's tests: a real executable, so a packed book
// must still start and run as one.
#include <cstdio>

int main() {
    std::puts("viewer stub");
    return 0;
}
