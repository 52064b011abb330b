# Lets ccache reuse objects across clones and work trees of this repository.
export CCACHE_BASEDIR="$(pwd)"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# The framework's juce_core reads __DATE__ and __TIME__ (Time::getCompilationDate,
# which nothing here calls); without this it is compiled again in every tree
# on every build.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}time_macros"
