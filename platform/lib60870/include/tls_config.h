#ifndef TLS_CONFIG_H_
#define TLS_CONFIG_H_

#ifdef __cplusplus
extern "C" {
#endif

/* This build has no TLS support; the type exists so that the APIs that name
 * it compile. */
typedef struct sTLSConfiguration* TLSConfiguration;

#ifdef __cplusplus
}
#endif
#endif
