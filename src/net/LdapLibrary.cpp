// The directory client library is mapped when a directory is first asked,
// not at load time: a process that only verifies files does not load it nor
// the TLS, SASL and IDN libraries it brings. The functions the directory code
// calls are defined here (hidden in the library) and go to the system's
// library, loaded once by its absolute path.
#include <ldap.h>

#include "core/LazyLibrary.h"

QV_LAZY_LIBRARY(ldapLibrary, "directory client library", QV_LDAP_LIBRARY)

// Without the library every call fails as a call the library does not
// support would.
#define QV_LDAP_FORWARD(result, name, params, args, failed) \
  QV_LAZY_FORWARD(ldapLibrary(), result, name, params, args, failed)

QV_LDAP_FORWARD(int, ldap_initialize, (LDAP * *ld, const char* uri), (ld, uri), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_set_option, (LDAP * ld, int option, const void* value), (ld, option, value),
                LDAP_OPT_ERROR)
QV_LDAP_FORWARD(int, ldap_get_option, (LDAP * ld, int option, void* value), (ld, option, value), LDAP_OPT_ERROR)
QV_LDAP_FORWARD(int, ldap_sasl_bind,
                (LDAP * ld, LDAP_CONST char* dn, LDAP_CONST char* mechanism, struct berval* cred,
                 LDAPControl** serverControls, LDAPControl** clientControls, int* msgid),
                (ld, dn, mechanism, cred, serverControls, clientControls, msgid), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_search_ext,
                (LDAP * ld, LDAP_CONST char* base, int scope, LDAP_CONST char* filter, char** attrs, int attrsonly,
                 LDAPControl** serverControls, LDAPControl** clientControls, struct timeval* timeout, int sizelimit,
                 int* msgid),
                (ld, base, scope, filter, attrs, attrsonly, serverControls, clientControls, timeout, sizelimit, msgid),
                LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_result, (LDAP * ld, int msgid, int all, struct timeval* timeout, LDAPMessage** result),
                (ld, msgid, all, timeout, result), -1)
QV_LDAP_FORWARD(int, ldap_parse_result,
                (LDAP * ld, LDAPMessage* result, int* errcode, char** matcheddn, char** errmsg, char*** referrals,
                 LDAPControl*** serverControls, int freeit),
                (ld, result, errcode, matcheddn, errmsg, referrals, serverControls, freeit), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_msgfree, (LDAPMessage * message), (message), -1)
QV_LDAP_FORWARD(int, ldap_abandon_ext,
                (LDAP * ld, int msgid, LDAPControl** serverControls, LDAPControl** clientControls),
                (ld, msgid, serverControls, clientControls), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_unbind_ext_s, (LDAP * ld, LDAPControl** serverControls, LDAPControl** clientControls),
                (ld, serverControls, clientControls), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(LDAPMessage*, ldap_first_entry, (LDAP * ld, LDAPMessage* chain), (ld, chain), nullptr)
QV_LDAP_FORWARD(LDAPMessage*, ldap_next_entry, (LDAP * ld, LDAPMessage* entry), (ld, entry), nullptr)
QV_LDAP_FORWARD(int, ldap_get_dn_ber, (LDAP * ld, LDAPMessage* entry, BerElement** ber, struct berval* dn),
                (ld, entry, ber, dn), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(int, ldap_get_attribute_ber,
                (LDAP * ld, LDAPMessage* entry, BerElement* ber, struct berval* attr, struct berval** vals),
                (ld, entry, ber, attr, vals), LDAP_NOT_SUPPORTED)
QV_LDAP_FORWARD(char*, ldap_err2string, (int err), (err), const_cast<char*>("directory client library not available"))
QV_LDAP_FORWARD(int, ber_sockbuf_ctrl, (Sockbuf * sb, int opt, void* arg), (sb, opt, arg), -1)

QV_LAZY_FORWARD_VOID(ldapLibrary(), ber_free, (BerElement * ber, int freebuf), (ber, freebuf))
QV_LAZY_FORWARD_VOID(ldapLibrary(), ber_memfree, (void* pointer), (pointer))
