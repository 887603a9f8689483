#include "app/QorvelMain.h"

int main(int argc, char **argv)
{
    return qorvel::QorvelApp::main(argc, argv);
}
