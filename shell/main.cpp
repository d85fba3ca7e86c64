/*
 * Starts the client through ClientMain, with its settings folder set to /etc/quorvel-erp.
 */
#include "application.h"

int main(int argc, char** argv)
{
    TClientStart start;
    start.SettingsFolder = QStringLiteral("/etc/quorvel-erp");
    return ClientMain(argc, argv, start);
}
