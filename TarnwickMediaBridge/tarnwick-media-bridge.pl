use strict;
use warnings;
use DynaLoader;

# Loads the now-playing bridge named by the first argument and runs its entry point, which
# ends the process itself. A library that cannot be loaded, or has no entry point, exits 9.
$| = 1;
my $path = shift @ARGV;
exit 9 unless defined $path;
my $library = DynaLoader::dl_load_file($path, 0) or exit 9;
my $symbol = DynaLoader::dl_find_symbol($library, 'tarnwick_media_bridge') or exit 9;
DynaLoader::dl_install_xsub('main::run', $symbol);
run();
