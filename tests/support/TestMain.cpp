// The main of every test program that has none of its own.
#include "TestMain.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    return testsupport::RunAllTests();
}
