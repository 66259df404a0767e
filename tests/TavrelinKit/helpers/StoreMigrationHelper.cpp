// Opens the store given as the first argument, migrating it; prints "progress <share>" when the migration tells its
// first share done (at least the second argument, if given) and waits there to be killed in the middle of it.
#include "TavrelinKit/StoreConnection.h"
#include "TavrelinKit/StoreSchema.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2)
        return 2;
    StoreConnection connection(QString::fromLocal8Bit(argv[1]), StoreConnection::ReadWrite);
    connection.configure();
    // With a second argument, the wait starts at the first share done of at least that much.
    const double from = argc > 2 ? std::atof(argv[2]) : 0;
    StoreSchema::createOrMigrate(connection, [from](double done) {
        if (done < from)
            return;
        std::printf("progress %f\n", done);
        std::fflush(stdout);
        if (done < 1)
            for (;;)
                ::pause();
    });
    std::printf("migrated\n");
    return 0;
}
