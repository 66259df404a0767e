#pragma once
// The program's English string table, built into the application module: every qtTrId key with its text.
// The program and the tools that write what the program shows (the store seeder) install it the same way.
class EnglishStringTable
{
public:
    // Installs the table into the running application, once; false when it cannot be read.
    static bool install();
};
