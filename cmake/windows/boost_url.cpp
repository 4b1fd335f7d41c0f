// Boost.URL's compiled part, built once into the Windows build's URL library.
#include <boost/url/src.hpp>
