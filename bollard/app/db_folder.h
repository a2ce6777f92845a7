// The folder of the application's measurement store.
#pragma once

#include <string>

// Makes sure the folder of db_path is there. The folder of the default path
// is created when missing, with the store file's own mode 0770 (whatever the
// umask); any other folder must exist already. Returns "" when the folder is
// there, else why the store cannot be opened in it.
std::string app_db_folder(const std::string &db_path, const std::string &default_path);
