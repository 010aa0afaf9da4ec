// harvora: the harvester's desktop window.
#include "app/harvest_app.h"

int main(int argc, char** argv) {
    return App::CHarvestApp().InitInstance(argc, argv);
}
