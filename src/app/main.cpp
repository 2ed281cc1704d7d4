#include "app/client_app.h"

int main(int argc, char** argv) { app::RunClient(argc, argv); }
