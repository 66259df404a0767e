// Opens the store given as the first argument, migrating it; prints "progress <share>" after each step of the
// migration and, once past the first, waits to be killed in the middle of it.
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    StoreConnection connection(QString::fromLocal8Bit(argv[1]), StoreConnection::ReadWrite);
    connection.configure();
    StoreSchema::createOrMigrate(connection, [](double done) {
        std::printf("progress %f\n", done);
        std::fflush(stdout);
        if (done < 1)
            for (;;)
                ::pause();
    });
    std::printf("migrated\n");
    return 0;
}
