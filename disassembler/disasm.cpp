#include <iostream>
int main(int argc, char** argv) {
    if (argc != 3) { std::cerr << "usage: " << argv[0] << " <program> <output>" << std::endl; return 1; }
    return 0;
}
