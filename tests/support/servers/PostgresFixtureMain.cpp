// quillo_pg_fixture start|stop FOLDER: the PostgreSQL cluster a test suite shares (see
// PostgresCluster.h); ctest runs `start` before the suite's first test and `stop` after its last.
#include "support/servers/PostgresCluster.h"

#include <exception>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using quillo::test::PostgresCluster;
    const std::string command = argc == 3 ? argv[1] : "";
    if (command != "start" && command != "stop") {
        std::cerr << "usage: quillo_pg_fixture start|stop FOLDER\n";
        return 2;
    }
    try {
        if (command == "stop") {
            PostgresCluster::stopShared(argv[2]);
            return 0;
        }
        if (!PostgresCluster::available()) {
            // The suite's tests say why; starting nothing is not this step's failure.
            std::cout << "no PostgreSQL here: " << PostgresCluster::whyUnavailable() << "\n";
            return 0;
        }
        PostgresCluster::startShared(argv[2]);
        std::cout << "cluster started in " << argv[2] << "\n";
        return 0;
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
}
