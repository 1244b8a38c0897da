// libpq, loaded when the PostgreSQL store is first used rather than when the program starts:
// libpq and the libraries it pulls in (Kerberos, LDAP, TLS) take longer to load than a whole
// merge of a small document, and a run that keeps its rule document in a folder needs none of
// them.
//
// The functions keep libpq's names and signatures, so that a call reads as it would against the
// linked library: `LibPq().PQexec(connection, sql)`. The library stays loaded until the process
// ends. One thread.
#pragma once

#include <libpq-fe.h>

namespace store {

// The libpq functions the store calls.
// clang-format off
#define RRI_LIBPQ_FUNCTIONS(X) \
  X(PQclear) X(PQconnectdbParams) X(PQconninfoFree) X(PQconninfoParse) X(PQerrorMessage) \
  X(PQexec) X(PQexecParams) X(PQfinish) X(PQfreemem) X(PQgetlength) X(PQgetvalue) \
  X(PQntuples) X(PQpass) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus) \
  X(PQsetNoticeProcessor) X(PQstatus)
// clang-format on

struct LibPqFunctions {
// NOLINTNEXTLINE(bugprone-macro-parentheses): a name, which parentheses would make no name
#define RRI_LIBPQ_DECLARE(name) decltype(&::name) name;
  RRI_LIBPQ_FUNCTIONS(RRI_LIBPQ_DECLARE)
#undef RRI_LIBPQ_DECLARE
};

// The functions of libpq, loaded at the first call (os::LoadSharedLibrary: on Windows libpq.dll
// beside the program first, then on the DLL search path). Throws Exception "Cannot load
// libpq.so.5: <the loader's reason>" when the library cannot be loaded; on Windows "Cannot load
// libpq.dll: not beside the program (<its path>: <reason>) nor on the DLL search path
// (<reason>); put libpq.dll and the DLLs it needs beside the program". A later call tries again.
const LibPqFunctions& LibPq();

}  // namespace store
