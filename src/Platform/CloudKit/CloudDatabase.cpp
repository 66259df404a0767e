/*
 * Gives the abstract database interface its out-of-line virtual destructor.
 */
#include "Platform/CloudKit/CloudDatabase.h"

CloudDatabase::~CloudDatabase() = default;
