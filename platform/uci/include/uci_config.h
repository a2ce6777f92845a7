/* Build-time switches of libuci. This build has no plug-in backends and
 * no debug typecasts; the header exists because uci.h includes it. */
#ifndef UCI_CONFIG_H
#define UCI_CONFIG_H

#undef UCI_PLUGIN_SUPPORT
#undef UCI_DEBUG
#undef UCI_DEBUG_TYPECAST

#endif
